// The window kit: windows built from XML skins, with controls, layout and
// painting.
#pragma once

#include "duilib/UIBase.h"
#include "duilib/UIBitmapCache.h"
#include "duilib/UIButton.h"
#include "duilib/UIContainer.h"
#include "duilib/UIControl.h"
#include "duilib/UIDlgBuilder.h"
#include "duilib/UIEdit.h"
#include "duilib/UILabel.h"
#include "duilib/UIManager.h"
#include "duilib/UIProgress.h"
#include "duilib/UIRender.h"
#include "duilib/UIShadow.h"
#include "duilib/WinImplBase.h"
