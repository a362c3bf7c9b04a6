#pragma once

// The whole public interface of the chromagram and key library.
#include "audio_data.h"
#include "chromagram.h"
#include "constants.h"
#include "exception.h"
#include "key_finder.h"
#include "tone_profiles.h"
#include "workspace.h"
