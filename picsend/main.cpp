#include "picsend/picsend_app.h"
#include "platform/program_help.h"

pc::ProgramHelp pc::program_help() {
  return {"picture [parameter-file [third]]",
          "Weather-fax sender: sends PICTURE.WPC with the settings of PARAMETER-FILE.PAR (default STANDARD);\n"
          "a third argument starts the menu program when the transmission has ended.\n"};
}

int program_main(int argc, char** argv) { ps_main(argc, argv); }
