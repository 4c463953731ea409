#include "support/TestMain.h"
int main(){}
