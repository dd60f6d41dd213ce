#include "exporter/asc_reader.h"

#include <gtest/gtest.h>
