// Bilingual texts: see lang.h.
#pragma once

#include "text/lang.h"
