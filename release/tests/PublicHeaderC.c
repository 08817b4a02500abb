/* The public header as a C setup program sees it: it compiles as strict C,
 * the declarations are the exports' types and the codes are LONG values
 * that compare with what the exports return. */
#include "include/ArraymonSetup.h"

typedef char ArraymonCheck_2000xp[ARRAYMON_FAMILY_2000XP == 0 ? 1 : -1];
typedef char ArraymonCheck_98me[ARRAYMON_FAMILY_98ME == 1 ? 1 : -1];
typedef char ArraymonCheck_success[RC_SUCCESS == 0 ? 1 : -1];
typedef char ArraymonCheck_refused[ARRAYMON_REFUSED == -1 ? 1 : -1];
/* Failure codes are negative as LONG, as the exports return them. */
typedef char ArraymonCheck_negative[RC_COPY_FILE_MISSING < 0 ? 1 : -1];
typedef char ArraymonCheck_size[sizeof(RC_INSTALL_FOLDER_TOO_LONG) == sizeof(LONG) ? 1 : -1];

ArraymonOperation ArraymonPickOperation(int uninstall)
{
    return uninstall ? UninstallArraymon : InstallArraymon;
}

int ArraymonCheckFailed(ArraymonOperation operation)
{
    LONG family = ARRAYMON_FAMILY_2000XP;
    LONG result = operation(0, &family, "QUENLO ARRAYMON");
    return result == RC_COPY_FILE_MISSING || result == ARRAYMON_REFUSED || result != RC_SUCCESS;
}
