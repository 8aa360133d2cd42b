/*
 * Version of KDS, read by the version resource and by any code that wants the
 * numbers without parsing the resource. Plain #define lines only, so that the
 * resource compiler can take it too.
 */
#ifndef KDS_RESOURCES_VERSION_H
#define KDS_RESOURCES_VERSION_H

#define KDS_VERSION_MAJOR   1
#define KDS_VERSION_MINOR   0
#define KDS_VERSION_PATCH   0
#define KDS_VERSION_BUILD   1

/* The resource compiler does not join adjacent string literals inside a
   VALUE, so the text form is spelled out; keep it equal to the numbers above. */
#define KDS_VERSION_STRING  "1.0.0.1"

#endif /* KDS_RESOURCES_VERSION_H */
