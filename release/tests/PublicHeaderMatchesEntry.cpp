// The public header and the DLL's own entry header declare the same exports,
// selector values and function type: a difference in any of them fails to
// compile here (a conflicting extern "C" declaration, a redefined macro or
// typedef).
#include "entry/ArraymonSetup.h"
#include "include/ArraymonSetup.h"

static_assert(sizeof(ArraymonOperation) == sizeof(void*), "a pointer to an export");
static_assert(sizeof(ArraymonReportFunction) == sizeof(void*), "a pointer to the report export");
