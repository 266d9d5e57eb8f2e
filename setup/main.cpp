// VT9ExeSetup: the setup launcher.
int main()
{
    return 0;
}
