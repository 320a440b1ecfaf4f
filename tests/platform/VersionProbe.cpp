// A library with a version in its file name, for the version lookup's test.
extern "C" int BrevanedVersionProbe() {
    return 581;
}
