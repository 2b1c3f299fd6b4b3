// DeskBase's unit start and end: the start runs after the framework's and
// Base's, the end before theirs.
#pragma once

// PublicTypes (nothing to do), then Utils (_AppPath from the program
// folder); the form units start after them.
void DeskBaseUnitStart();
// The reverse order: the form units first, then Utils (_AppPath cleared,
// _MainForm forgotten), then PublicTypes (_DefaultUrl cleared,
// _JSClassArray emptied).
void DeskBaseUnitEnd();
