// The surface check: every public or protected type and member of each
// stand-in must exist in .NET Framework 4.8 as it is declared there, so that a
// script which works against the stand-ins binds the same way on Windows.
//
// Where a type must live: in the .NET Framework 4.8 reference assembly of the
// stand-in's own name, except where .NET moved the code (System.Drawing.Common
// stands in for System.Drawing). A type found in another assembly is reported
// with the assembly that has it.
//
// Compared: the type's kind (class, struct, enum, interface, delegate), whether
// it is static, its base type, that its interfaces are among the original's;
// constructors and methods by name and parameter types (ref, out and in
// included), with static-ness and return type; properties by name and index
// parameters, with type, static-ness and every accessor the stand-in has;
// fields with type, static-ness, const/readonly and constant value (so enum
// members keep their values); events with handler type and static-ness.
// Names compare by full name, generic arguments and nesting included.
//
//   Surface <stand-in folder> [--net48 <reference folder>]
//
// First the check runs on selftest/UIAutomationClient.dll, built from Wrong/,
// and must report exactly the faults planted there; then on every DLL of the
// folder except Oxel.* (the stand-ins' own helpers, not Windows assemblies).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;

internal sealed record Mismatch(string Assembly, string Subject, string Kind, string Detail)
{
    public override string ToString() => $"{Assembly}: {Subject}: {Kind}: {Detail}";
}

internal static class Program
{
    private const string Ns = "System.Windows.Automation.";

    // What Wrong/ plants: each subject with the kind of mismatch it must get.
    private static readonly (string Subject, string Kind)[] PlantedFaults =
    {
        ("T:" + Ns + "AutomationPattern", "place"),
        ("T:" + Ns + "AutomationPattern", "base"),
        ("M:" + Ns + "TreeWalker.GetFirstChildElement(" + Ns + "AutomationElement)", "missing"),
        ("P:" + Ns + "TreeWalker.ControlViewWalker", "membertype"),
        ("M:" + Ns + "TreeWalker.GetNextSibling(" + Ns + "AutomationElement,System.Int32)", "params"),
        ("T:" + Ns + "AutomationElement", "kind"),
        ("P:" + Ns + "AutomationElement.RootElement", "static"),
        ("M:" + Ns + "AutomationElement.FromHandle(System.IntPtr)", "static"),
        ("M:" + Ns + "AutomationElement.TryGetCurrentPattern(" + Ns + "AutomationPattern,ref System.Object)", "params"),
        ("P:" + Ns + "AutomationElementCollection.Count", "type"),
        ("T:" + Ns + "InvokePattern", "base"),
        ("M:" + Ns + "InvokePattern.Invoke(System.Int32)", "params"),
        ("F:" + Ns + "ValuePattern.Pattern", "type"),
        ("M:" + Ns + "ValuePattern.SetValue(ref System.String)", "params"),
        ("T:" + Ns + "ValuePattern+ValuePatternInformation", "kind"),
        ("P:" + Ns + "ValuePattern+ValuePatternInformation.Value", "accessor"),
        ("F:" + Ns + "PropertyConditionFlags.IgnoreCase", "value"),
        ("T:" + Ns + "Condition", "static"),
        ("T:" + Ns + "AutomationMagic", "missing"),
        ("T:" + Ns + "TreeScope", "place"),
        ("M:" + Ns + "TextPattern.#ctor()", "missing"),
    };

    private static int Main(string[] args)
    {
        string? standIns = null;
        string? net48 = typeof(Program).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
            .FirstOrDefault(a => a.Key == "Net48Reference")?.Value;
        for (int i = 0; i < args.Length; i++)
        {
            if (args[i] == "--net48" && i + 1 < args.Length) net48 = args[++i];
            else if (standIns == null && !args[i].StartsWith("--", StringComparison.Ordinal)) standIns = args[i];
            else return Usage($"unexpected argument '{args[i]}'");
        }
        if (standIns == null) return Usage("no stand-in folder given");
        if (net48 == null || !File.Exists(Path.Combine(net48, "mscorlib.dll")))
            return Usage($"no .NET Framework 4.8 reference assemblies at '{net48}'");

        using var checker = new Checker(net48);
        bool ok = SelfTest(checker);

        string[] files = Directory.Exists(standIns)
            ? Directory.GetFiles(standIns, "*.dll")
                .Where(f => !Path.GetFileName(f).StartsWith("Oxel.", StringComparison.Ordinal))
                .OrderBy(f => f, StringComparer.Ordinal).ToArray()
            : Array.Empty<string>();
        if (files.Length == 0)
        {
            Console.WriteLine($"surface: no stand-in DLLs in '{standIns}'");
            return 1;
        }
        List<Mismatch> found = checker.Check(files, out int types, out int members);
        foreach (Mismatch m in found) Console.WriteLine(m);
        Console.WriteLine(found.Count == 0
            ? $"surface: {types} types and {members} members of {files.Length} stand-ins match .NET Framework 4.8"
            : $"surface: {found.Count} mismatches in {types} types and {members} members of {files.Length} stand-ins");
        return ok && found.Count == 0 ? 0 : 1;
    }

    private static int Usage(string why)
    {
        Console.Error.WriteLine($"surface: {why}\nusage: Surface <stand-in folder> [--net48 <reference folder>]");
        return 2;
    }

    /// The check must report every planted fault, as the kind planted, and
    /// nothing else in the planted assembly.
    private static bool SelfTest(Checker checker)
    {
        string wrong = Path.Combine(AppContext.BaseDirectory, "selftest", "UIAutomationClient.dll");
        if (!File.Exists(wrong))
        {
            Console.WriteLine($"self-test: {wrong} is missing (it is built from Wrong/)");
            return false;
        }
        List<Mismatch> got = checker.Check(new[] { wrong }, out _, out _);
        foreach (Mismatch m in got) Console.WriteLine($"self-test:   {m}");
        var expected = PlantedFaults.ToHashSet();
        var reported = got.Select(m => (m.Subject, m.Kind)).ToHashSet();
        bool ok = true;
        foreach (var (subject, kind) in PlantedFaults.Where(p => !reported.Contains(p)))
        {
            Console.WriteLine($"self-test: planted fault not reported: {subject}: {kind}");
            ok = false;
        }
        foreach (Mismatch m in got.Where(m => !expected.Contains((m.Subject, m.Kind))))
        {
            Console.WriteLine($"self-test: reported a fault that was not planted: {m}");
            ok = false;
        }
        Console.WriteLine(ok
            ? $"self-test: all {PlantedFaults.Length} planted faults reported, nothing else"
            : "self-test: FAILED");
        return ok;
    }
}

internal sealed class Checker : IDisposable
{
    // .NET moved these out of the assembly .NET Framework has them in.
    private static readonly Dictionary<string, string> Net48Assembly = new()
    {
        ["System.Drawing.Common"] = "System.Drawing",
    };

    private const BindingFlags Declared =
        BindingFlags.DeclaredOnly | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance | BindingFlags.Static;

    private readonly string net48Dir;
    private readonly MetadataLoadContext net48;
    private readonly Dictionary<string, Assembly?> net48Assemblies = new(StringComparer.OrdinalIgnoreCase);
    private Dictionary<string, string>? typeHome;   // full name -> net48 assembly, built on demand

    public Checker(string net48Dir)
    {
        this.net48Dir = net48Dir;
        var files = Directory.GetFiles(net48Dir, "*.dll").ToList();
        string facades = Path.Combine(net48Dir, "Facades");
        if (Directory.Exists(facades)) files.AddRange(Directory.GetFiles(facades, "*.dll"));
        net48 = new MetadataLoadContext(new PathAssemblyResolver(files), "mscorlib");
    }

    public void Dispose() => net48.Dispose();

    private Assembly? Net48(string name)
    {
        if (!net48Assemblies.TryGetValue(name, out Assembly? a))
        {
            string path = Path.Combine(net48Dir, name + ".dll");
            a = File.Exists(path) ? net48.LoadFromAssemblyPath(path) : null;
            net48Assemblies[name] = a;
        }
        return a;
    }

    /// Which .NET Framework 4.8 assembly defines a public type of this name.
    private string? HomeOf(string fullName)
    {
        if (typeHome == null)
        {
            typeHome = new Dictionary<string, string>(StringComparer.Ordinal);
            foreach (string f in Directory.GetFiles(net48Dir, "*.dll"))
            {
                Assembly a;
                try
                {
                    a = net48.LoadFromAssemblyPath(f);
                }
                catch (Exception e) when (e is BadImageFormatException or FileLoadException or InvalidOperationException)
                {
                    continue;   // a module, native or duplicate file among the references
                }
                foreach (Type t in SafeExportedTypes(a))
                    typeHome.TryAdd(t.FullName!, a.GetName().Name!);
            }
        }
        return typeHome.TryGetValue(fullName, out string? home) ? home : null;
    }

    private static IEnumerable<Type> SafeExportedTypes(Assembly a)
    {
        try
        {
            return a.GetExportedTypes();
        }
        catch (FileNotFoundException)
        {
            return Array.Empty<Type>();
        }
    }

    public List<Mismatch> Check(IEnumerable<string> files, out int types, out int members)
    {
        types = 0;
        members = 0;
        var list = files.ToList();
        // The stand-ins resolve against each other and the running .NET; a
        // framework facade of the same name as a stand-in must not hide it.
        var names = list.Select(Path.GetFileName).ToHashSet(StringComparer.OrdinalIgnoreCase);
        var paths = new List<string>(list);
        foreach (string dir in list.Select(f => Path.GetDirectoryName(Path.GetFullPath(f))!).Distinct())
            paths.AddRange(Directory.GetFiles(dir, "*.dll").Where(f => !list.Contains(f) && names.Add(Path.GetFileName(f))));
        paths.AddRange(Directory.GetFiles(RuntimeEnvironment.GetRuntimeDirectory(), "*.dll")
            .Where(f => !names.Contains(Path.GetFileName(f))));
        using var mlc = new MetadataLoadContext(new PathAssemblyResolver(paths));

        var found = new List<Mismatch>();
        foreach (string file in list)
        {
            Assembly standIn = mlc.LoadFromAssemblyPath(file);
            string name = standIn.GetName().Name!;
            string home = Net48Assembly.TryGetValue(name, out string? moved) ? moved : name;
            Assembly? original = Net48(home);
            if (original == null)
            {
                found.Add(new Mismatch(name, "A:" + name, "assembly", $".NET Framework 4.8 has no assembly {home}"));
                continue;
            }
            foreach (Type t in standIn.GetExportedTypes().OrderBy(t => t.FullName, StringComparer.Ordinal))
            {
                types++;
                members += CheckType(name, t, original, found);
            }
        }
        return found;
    }

    private int CheckType(string asm, Type t, Assembly original, List<Mismatch> found)
    {
        string subject = "T:" + Names.Of(t);
        void Report(string kind, string detail) => found.Add(new Mismatch(asm, subject, kind, detail));

        Type? o = original.GetType(t.FullName!);
        if (o == null || !(o.IsPublic || o.IsNestedPublic))
        {
            string? home = HomeOf(t.FullName!);
            if (home == null)
            {
                Report("missing", "no such public type in .NET Framework 4.8");
                return 0;
            }
            Report("place", $".NET Framework 4.8 has it in {home}, not {original.GetName().Name}");
            o = Net48(home)!.GetType(t.FullName!)!;
        }

        if (Names.KindOf(t) != Names.KindOf(o))
        {
            Report("kind", $"a {Names.KindOf(t)} here, a {Names.KindOf(o)} in .NET Framework 4.8");
        }
        else
        {
            if (Names.IsStatic(t) != Names.IsStatic(o))
                Report("static", Names.IsStatic(o) ? "static in .NET Framework 4.8" : "not static in .NET Framework 4.8");
            if (Names.KindOf(t) == "class" && Names.Of(t.BaseType) != Names.Of(o.BaseType))
                Report("base", $"derives from {Names.Of(t.BaseType)}, in .NET Framework 4.8 from {Names.Of(o.BaseType)}");
        }
        // Only interfaces the type adds itself: System.Enum and the like gained
        // interfaces since .NET Framework, which no stand-in chose.
        var inherited = (t.BaseType?.GetInterfaces() ?? Type.EmptyTypes).Select(Names.Of).ToHashSet();
        var theirs = o.GetInterfaces().Select(Names.Of).ToHashSet();
        foreach (Type i in t.GetInterfaces().Where(i => !inherited.Contains(Names.Of(i)) && !theirs.Contains(Names.Of(i))))
            Report("interface", $"implements {Names.Of(i)}, which .NET Framework 4.8's does not");

        int count = 0;
        foreach (MemberInfo m in t.GetMembers(Declared).Where(Visible).OrderBy(m => m.Name, StringComparer.Ordinal))
        {
            if (m is MethodInfo mi && IsAccessor(mi)) continue;   // checked with its property or event
            if (m is Type) continue;                               // nested types come as exported types
            count++;
            CheckMember(asm, m, o, found);
        }
        return count;
    }

    private static bool Visible(MemberInfo m) => m switch
    {
        MethodBase b => b.IsPublic || b.IsFamily || b.IsFamilyOrAssembly,
        FieldInfo f => f.IsPublic || f.IsFamily || f.IsFamilyOrAssembly,
        PropertyInfo p => p.GetAccessors(true).Any(a => Visible(a)),
        EventInfo e => e.AddMethod is MethodInfo a && Visible(a),
        Type n => n.IsNestedPublic || n.IsNestedFamily || n.IsNestedFamORAssem,
        _ => false,
    };

    private static bool IsAccessor(MethodInfo m) =>
        m.IsSpecialName && (m.Name.StartsWith("get_", StringComparison.Ordinal) || m.Name.StartsWith("set_", StringComparison.Ordinal) ||
                            m.Name.StartsWith("add_", StringComparison.Ordinal) || m.Name.StartsWith("remove_", StringComparison.Ordinal) ||
                            m.Name.StartsWith("raise_", StringComparison.Ordinal));

    private static bool IsStatic(MemberInfo m) => m switch
    {
        MethodBase b => b.IsStatic,
        FieldInfo f => f.IsStatic,
        PropertyInfo p => p.GetAccessors(true).Any(a => a.IsStatic),
        EventInfo e => e.AddMethod?.IsStatic == true,
        _ => false,
    };

    private static string What(MemberInfo m) => m switch
    {
        ConstructorInfo => "constructor",
        MethodInfo => "method",
        PropertyInfo => "property",
        FieldInfo => "field",
        EventInfo => "event",
        _ => m.MemberType.ToString().ToLowerInvariant(),
    };

    private void CheckMember(string asm, MemberInfo m, Type o, List<Mismatch> found)
    {
        string owner = Names.Of(m.DeclaringType);
        string subject = m switch
        {
            ConstructorInfo c => $"M:{owner}.#ctor{Names.Params(c.GetParameters())}",
            MethodInfo mi => $"M:{owner}.{mi.Name}{(mi.IsGenericMethodDefinition ? "``" + mi.GetGenericArguments().Length : "")}{Names.Params(mi.GetParameters())}",
            PropertyInfo p => $"P:{owner}.{p.Name}{(p.GetIndexParameters().Length > 0 ? Names.Params(p.GetIndexParameters()) : "")}",
            FieldInfo f => $"F:{owner}.{f.Name}",
            EventInfo e => $"E:{owner}.{e.Name}",
            _ => $"?:{owner}.{m.Name}",
        };
        void Report(string kind, string detail) => found.Add(new Mismatch(asm, subject, kind, detail));

        MemberInfo[] same = o.GetMember(m.Name, Declared).Where(Visible).Where(x => x is not MethodInfo mi || !IsAccessor(mi)).ToArray();
        MemberInfo[] sameKind = same.Where(x => x.MemberType == m.MemberType).ToArray();
        if (sameKind.Length == 0)
        {
            if (same.Length > 0) Report("membertype", $"a {What(m)} here, a {What(same[0])} in .NET Framework 4.8");
            else Report("missing", $"no such {What(m)} in .NET Framework 4.8");
            return;
        }

        switch (m)
        {
            case MethodBase b:
            {
                string sig = Names.Params(b.GetParameters());
                int arity = b.IsGenericMethodDefinition ? b.GetGenericArguments().Length : 0;
                MethodBase? match = sameKind.Cast<MethodBase>().FirstOrDefault(x =>
                    Names.Params(x.GetParameters()) == sig &&
                    (x.IsGenericMethodDefinition ? x.GetGenericArguments().Length : 0) == arity);
                if (match == null)
                {
                    Report("params", $"no overload takes {sig}; .NET Framework 4.8 has " +
                                     string.Join(", ", sameKind.Cast<MethodBase>().Select(x => Names.Params(x.GetParameters()))));
                    return;
                }
                if (b.IsStatic != match.IsStatic) Report("static", StaticText(match));
                if (b is MethodInfo mi && Names.Of(mi.ReturnType) != Names.Of(((MethodInfo)match).ReturnType))
                    Report("type", $"returns {Names.Of(mi.ReturnType)}, in .NET Framework 4.8 {Names.Of(((MethodInfo)match).ReturnType)}");
                break;
            }
            case PropertyInfo p:
            {
                string sig = Names.Params(p.GetIndexParameters());
                PropertyInfo? match = sameKind.Cast<PropertyInfo>().FirstOrDefault(x => Names.Params(x.GetIndexParameters()) == sig);
                if (match == null)
                {
                    Report("params", $"no indexer takes {sig}");
                    return;
                }
                if (Names.Of(p.PropertyType) != Names.Of(match.PropertyType))
                    Report("type", $"of type {Names.Of(p.PropertyType)}, in .NET Framework 4.8 {Names.Of(match.PropertyType)}");
                if (IsStatic(p) != IsStatic(match)) Report("static", StaticText(match));
                if (p.GetMethod is MethodInfo g && Visible(g) && !(match.GetMethod is MethodInfo mg && Visible(mg)))
                    Report("accessor", "has a getter; .NET Framework 4.8's has none");
                if (p.SetMethod is MethodInfo s && Visible(s) && !(match.SetMethod is MethodInfo ms && Visible(ms)))
                    Report("accessor", "has a setter; .NET Framework 4.8's is get-only");
                break;
            }
            case FieldInfo f:
            {
                var match = (FieldInfo)sameKind[0];
                if (Names.Of(f.FieldType) != Names.Of(match.FieldType))
                    Report("type", $"of type {Names.Of(f.FieldType)}, in .NET Framework 4.8 {Names.Of(match.FieldType)}");
                if (f.IsStatic != match.IsStatic) Report("static", StaticText(match));
                if (f.IsLiteral != match.IsLiteral || f.IsInitOnly != match.IsInitOnly)
                    Report("readonly", $"{Mutability(f)} here, {Mutability(match)} in .NET Framework 4.8");
                else if (f.IsLiteral && !Equals(f.GetRawConstantValue(), match.GetRawConstantValue()))
                    Report("value", $"= {f.GetRawConstantValue()}, in .NET Framework 4.8 = {match.GetRawConstantValue()}");
                break;
            }
            case EventInfo e:
            {
                var match = (EventInfo)sameKind[0];
                if (Names.Of(e.EventHandlerType) != Names.Of(match.EventHandlerType))
                    Report("type", $"of type {Names.Of(e.EventHandlerType)}, in .NET Framework 4.8 {Names.Of(match.EventHandlerType)}");
                if (IsStatic(e) != IsStatic(match)) Report("static", StaticText(match));
                break;
            }
        }
    }

    private static string StaticText(MemberInfo theirs) =>
        IsStatic(theirs) ? "static in .NET Framework 4.8" : "an instance member in .NET Framework 4.8";

    private static string Mutability(FieldInfo f) => f.IsLiteral ? "const" : f.IsInitOnly ? "readonly" : "writable";
}

/// Type names that read the same whichever runtime loaded the type.
internal static class Names
{
    public static string Of(Type? t)
    {
        if (t == null) return "(none)";
        if (t.IsByRef) return Of(t.GetElementType()) + "&";
        if (t.IsPointer) return Of(t.GetElementType()) + "*";
        if (t.IsArray)
            return Of(t.GetElementType()) + (t.IsSZArray ? "[]" : "[" + new string(',', t.GetArrayRank() - 1) + "]");
        if (t.IsGenericParameter) return (t.DeclaringMethod != null ? "!!" : "!") + t.GenericParameterPosition;
        if (t.IsGenericType && !t.IsGenericTypeDefinition)
            return Of(t.GetGenericTypeDefinition()) + "<" + string.Join(",", t.GetGenericArguments().Select(Of)) + ">";
        if (t.IsNested) return Of(t.DeclaringType) + "+" + t.Name;
        return string.IsNullOrEmpty(t.Namespace) ? t.Name : t.Namespace + "." + t.Name;
    }

    /// "(A,ref B,out C)": by-reference parameters say which kind they are.
    public static string Params(ParameterInfo[] ps) =>
        "(" + string.Join(",", ps.Select(p =>
        {
            if (!p.ParameterType.IsByRef) return Of(p.ParameterType);
            string how = p.IsOut && !p.IsIn ? "out " : p.IsIn && !p.IsOut ? "in " : "ref ";
            return how + Of(p.ParameterType.GetElementType());
        })) + ")";

    public static string KindOf(Type t) =>
        t.IsInterface ? "interface"
        : t.IsEnum ? "enum"
        : t.IsValueType ? "struct"
        : t.BaseType != null && t.BaseType.FullName == "System.MulticastDelegate" ? "delegate"
        : "class";

    public static bool IsStatic(Type t) => t.IsClass && t.IsAbstract && t.IsSealed;
}
