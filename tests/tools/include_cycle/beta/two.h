#pragma once
#include "alpha/one.h"
