/*
 * Ids of the device-selection dialogs. Shared by the resource script and
 * the C++ sources, so it holds nothing but #define lines.
 */
#ifndef KDS_RESOURCES_DIALOGS_DEVICE_SELECT_H
#define KDS_RESOURCES_DIALOGS_DEVICE_SELECT_H

#define IDD_DEVICE_SELECT       142     /* without the USB adapter */
#define IDD_DEVICE_SELECT_USB   151     /* with the USB adapter present */

#define IDC_DEVICE_LIST         1006
#define IDC_DEVICE_SEARCH       1007    /* "automatic search" */

#endif
