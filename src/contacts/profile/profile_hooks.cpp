/*
 * Keeps one hook set, built on first use and shared by reference.
 */
#include "contacts/profile/profile_hooks.h"

ProfileHooks &ProfileHooks::get()
{
    static ProfileHooks hooks;
    return hooks;
}
