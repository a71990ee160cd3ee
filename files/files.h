// The file layer: drive C: on the host, DOS paths, deletion and text file channels.
#pragma once

#include "common/run_error.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "files/dos/dos_path.h"
#include "files/dos/file_deletion.h"
#include "files/dos/host_errors.h"
#include "files/host/host_file_system.h"
