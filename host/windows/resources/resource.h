// Resource identifiers of the host program.
#ifndef VELMORA_HOST_WINDOWS_RESOURCE_H_
#define VELMORA_HOST_WINDOWS_RESOURCE_H_

#define IDI_APP_ICON 101

#endif // VELMORA_HOST_WINDOWS_RESOURCE_H_
