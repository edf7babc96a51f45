// Identifiers of the programs' resources, shared by vorn.rc and the code.
#pragma once

// The lowest-numbered icon is the one Explorer shows for the program.
#define IDI_VORN 1
