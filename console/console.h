// The text console: the operator's screen, the bell and the pause, drawn on the host's terminal.
#pragma once

#include "console/console_host.h"
#include "console/console_operations.h"
#include "console/text_console.h"
