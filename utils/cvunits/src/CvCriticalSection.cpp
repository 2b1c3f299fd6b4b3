/*
 * Enter and Leave pass straight to the recursive mutex, which tracks nesting.
 */
#include "cvunits/CvCriticalSection.h"

void TCvCriticalSection::Enter() { fCs.lock(); }

void TCvCriticalSection::Leave() { fCs.unlock(); }
