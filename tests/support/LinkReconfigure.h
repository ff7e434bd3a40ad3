#pragma once

#include "SerialLink.h"

// Changes some of the link's parameters and keeps the rest.
template <typename Change> void reconfigure(SerialLink &link, Change change)
{
    LinkParams params = link.params();
    change(params);
    link.configure(params);
}
