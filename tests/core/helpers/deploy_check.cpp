// The program start-up's check of the deployment settings, alone: with a
// refused deployment file (FOLIOKA_DEPLOY_INI) it stops with the message;
// otherwise it prints "started" and ends with exit code 0.
#include <cstdio>

#include "deploy_settings.h"

int main() {
    RequireDeploySettings();
    std::puts("started");
    return 0;
}
