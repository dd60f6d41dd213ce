// kolmweb as a user runs it.
#include <gtest/gtest.h>

#include "tests/scratch.h"
#include "tests/tool_runner.h"
