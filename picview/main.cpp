#include "picview/viewer.h"
#include "platform/program_help.h"

pc::ProgramHelp pc::program_help() {
  return {"picture [colour-file]",
          "Weather-fax viewer: shows PICTURE.WPC; F4 loads the colours of COLOUR-FILE.PAR.\n"};
}

int program_main(int argc, char** argv) { return picview_main(argc, argv); }
