/*
 * Holds the one set of hooks, built on the first call.
 */
#include "contacts/group/group_hooks.h"

GroupHooks &GroupHooks::get()
{
    static GroupHooks hooks;
    return hooks;
}
