/*
 * Gives the declared run record its storage, starting at status 0.
 */
#include "run/run_state.h"

RunState runState;
