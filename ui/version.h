// The one place for the product name and version. The programs and the Windows resource script
// include it; CMakeLists.txt reads it for the project version, the manifest and the packages.
#pragma once

#define VORN_PRODUCT_NAME "VORN"
#define VORN_VERSION_MAJOR 1
#define VORN_VERSION_MINOR 0
#define VORN_VERSION_TEXT "1.00"
