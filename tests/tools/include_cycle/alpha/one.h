#pragma once
// A fixture for the folder cycle check: alpha and beta include each other.
#include "beta/two.h"
