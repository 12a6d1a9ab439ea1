#pragma once
// Read by the layer check's test and never compiled: both includes climb out of this folder.
#include "../player/player.h"

int between = 0;
#include <../platform/vga.h>
