// The program's host: every call to the operating system stands behind these headers.
#pragma once

#include "platform/console/posix_console_host.h"
#include "platform/files/posix_file_system.h"
#include "platform/output/descriptor_output.h"
#include "platform/process/drive_lock.h"
#include "platform/process/posix_account_host.h"
#include "platform/process/standard_descriptors.h"
#include "platform/process/thread_name.h"
