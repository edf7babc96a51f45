// The one place for the product name and version; the resource script includes it.
#pragma once

#define VORN_PRODUCT_NAME "VORN"
#define VORN_VERSION_MAJOR 1
#define VORN_VERSION_MINOR 0
#define VORN_VERSION_TEXT "1.00"
