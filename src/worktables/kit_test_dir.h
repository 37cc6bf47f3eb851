// Tests of the kit work in the current directory, as the program does.
#pragma once

#include "platform/scratch_dir.h"

namespace veskor::kit {

class ScratchDir : public platform::ScratchDir {
 public:
  ScratchDir() : platform::ScratchDir("veskor-kit") {}
};

}  // namespace veskor::kit
