#include "picview/viewer.h"
