// A tiny plug-in library for the SITE PLUGIN tests: the three exports the
// plug-in host looks up, with the name, the running state and the text given
// at build time.
#ifndef TEST_PLUGIN_NAME
#define TEST_PLUGIN_NAME "Test Plugin"
#endif
#ifndef TEST_PLUGIN_RUNNING
#define TEST_PLUGIN_RUNNING 1
#endif
#ifndef TEST_PLUGIN_INFO
#define TEST_PLUGIN_INFO "Test plug-in\r\nversion 1.0"
#endif

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

PLUGIN_EXPORT const char szName[] = TEST_PLUGIN_NAME;

PLUGIN_EXPORT int Plgin_IsRunning() {
    return TEST_PLUGIN_RUNNING;
}

PLUGIN_EXPORT const char* Plgin_GetInfo() {
    return TEST_PLUGIN_INFO;
}
