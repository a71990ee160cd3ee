// The file layer: drive C: on the host, DOS paths, deletion and text file channels.
#pragma once

#include "common/run_error.h"
#include "files/dos_drive.h"
#include "files/dos_path.h"
#include "files/file_deletion.h"
#include "files/host_errors.h"
#include "files/host_file_system.h"
#include "files/text_files.h"
