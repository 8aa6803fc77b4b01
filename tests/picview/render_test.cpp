#include "picview/render.h"
