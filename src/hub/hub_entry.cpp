// The only symbol the Hub library exports: the executable calls it after
// dlopen in the Hub role.

#include "hub/hub_main.h"

extern "C" __attribute__((visibility("default"))) int quillframe_hub_main(int argc, char** argv)
{
    return hub::hub_main(argc, argv);
}
