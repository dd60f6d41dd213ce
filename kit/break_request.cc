/*
 * Defines the break flag, which starts with no break requested.
 */
#include "kit/break_request.h"

volatile sig_atomic_t BreakRequest = kNoBreak;
