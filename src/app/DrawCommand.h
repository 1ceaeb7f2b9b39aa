#pragma once

#include "app/Cli.h"

namespace blumo::cli {

// blumo draw --motion M --t SECONDS [--tone T] [--size N] [--level L] [--mirrored] [--glow]
//            [--dark] --out FILE.png
int drawCommand(Arguments args);

} // namespace blumo::cli
