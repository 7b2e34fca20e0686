// The web build links none of Qt's widget resources (cmake/WebPage.cmake),
// yet a static QApplication registers the style's by name as it starts; this
// stands in for that registration, with nothing to register.
int qInitResources_qstyle()
{
    return 1;
}
