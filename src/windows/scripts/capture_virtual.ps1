$b=[System.Windows.Forms.SystemInformation]::VirtualScreen;
