#include "ChromeResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void registerChromeResources()
{
    Q_INIT_RESOURCE(chrome);
}

void initChromeResources()
{
    static const bool registered = (registerChromeResources(), true);
    Q_UNUSED(registered);
}
