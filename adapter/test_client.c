// The adapter's self-test: checks that the framework holds a runnable bridge,
// then lets the bridge check that the session bus answers.
//
//   MediaRemoteAdapterTestClient FRAMEWORK test

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[2], "test") != 0) {
        fputs("usage: MediaRemoteAdapterTestClient FRAMEWORK test\n", stderr);
        return 1;
    }
    char *bridge = NULL;
    if (asprintf(&bridge, "%s/mpris-bridge", argv[1]) < 0)
        return 1;
    if (access(bridge, X_OK) != 0) {
        fprintf(stderr, "MediaRemoteAdapterTestClient: %s is not runnable: %s\n", bridge, strerror(errno));
        return 1;
    }
    execl(bridge, bridge, "test", (char *)NULL);
    fprintf(stderr, "MediaRemoteAdapterTestClient: cannot run %s: %s\n", bridge, strerror(errno));
    return 1;
}
