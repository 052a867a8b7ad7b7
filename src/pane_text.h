// Bilingual texts: see lang.h.
#pragma once

#include "lang.h"
