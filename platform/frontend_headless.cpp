#include "platform/frontend_headless.h"
