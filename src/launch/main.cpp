// Entry point of the VelmarAI desktop program.
int main() { return 0; }
