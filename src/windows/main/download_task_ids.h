// The download worker's task ids of the main window's own downloads: the
// update package and the signed-in user's picture. Downloads a page asks
// for have positive ids, so these never meet one.
#pragma once

constexpr int kUpdatePackageTask = -4;
constexpr int kHeadPictureTask = -5;
