// The only symbol the Hub library exports: the executable calls it after
// dlopen in the Hub role. Beside it, the section that names the library's
// version, which the executable reads from the file before loading it.

#include "common/product_version.h"
#include "hub/hub_main.h"

extern "C" __attribute__((section(".quillframe_version"), used)) const char quillframe_hub_version[]
    = "quillframe-hub " QUILLFRAME_PRODUCT_VERSION;

extern "C" __attribute__((visibility("default"))) int quillframe_hub_main(int argc, char** argv)
{
    return hub::hub_main(argc, argv);
}
