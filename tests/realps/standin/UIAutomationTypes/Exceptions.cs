using System;

namespace System.Windows.Automation;

/// The element's UI went away while a client was using it.
public class ElementNotAvailableException : SystemException
{
    public ElementNotAvailableException()
        : base("The element is not available: its UI no longer exists (for example, its window was closed).") { }

    public ElementNotAvailableException(string message) : base(message) { }

    public ElementNotAvailableException(string message, Exception innerException) : base(message, innerException) { }
}

/// A pattern call on a disabled control.
public class ElementNotEnabledException : InvalidOperationException
{
    public ElementNotEnabledException() : base("The target element is not enabled.") { }

    public ElementNotEnabledException(string message) : base(message) { }

    public ElementNotEnabledException(string message, Exception innerException) : base(message, innerException) { }
}
