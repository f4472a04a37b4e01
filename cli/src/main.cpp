#include "app.hpp"

int main(int argc, char** argv) { return vellix_cli::run(argc, argv); }
