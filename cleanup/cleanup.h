// The cleanup driver: the run, its stages and the caller-log merge.
#pragma once

#include "cleanup/cleanup_run.h"
#include "cleanup/run_constants.h"
#include "cleanup/stage.h"
#include "cleanup/stage_listener.h"
#include "cleanup/untrapped_failure.h"
