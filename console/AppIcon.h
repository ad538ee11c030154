#pragma once

#include <QIcon>

// The program's icon, drawn here: ridges of a fingerprint on a dark tile, at 16 and 32 pixels.
QIcon MakeAppIcon();
