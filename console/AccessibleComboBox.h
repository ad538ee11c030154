#pragma once

// On this platform Qt names a drop-down list by the item it shows ("COM1"), whatever accessible name it
// was given, and leaves its label to a relation that not every reader follows. Once this has run, a
// drop-down list with an accessible name is named by it; its value stays the item shown.
void NameDropDownListsByTheirAccessibleName();
