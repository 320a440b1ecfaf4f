#pragma once
// The one export of libZelmath: writes a fresh "Users.conf" holding one account,
// for an installer that sets the server up before its first start.
#ifdef __cplusplus
extern "C" {
#endif

// Results of MakeUserData.
#define ZELMATH_OK 1                /* Users.conf written with the one account */
#define ZELMATH_MISSING_FOLDER 0    /* data or home folder NULL or empty; nothing touched */
#define ZELMATH_CREATE_FAILED (-1)  /* the file could not be created; nothing written */
#define ZELMATH_RECORD_REFUSED (-2) /* the account record could not be written */
#define ZELMATH_WRITE_FAILED (-3)   /* writing the file failed */
#define ZELMATH_NO_MEMORY (-4)      /* no memory for the folder rule; nothing touched */

// All four are zero-terminated byte strings. A NULL or empty user name means
// "Anonymous"; a NULL password means an empty one.
__attribute__((visibility("default"))) int MakeUserData(const char* dataFolder,
                                                        const char* homeFolder,
                                                        const char* userName, const char* password);

#ifdef __cplusplus
}
#endif
